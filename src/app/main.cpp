// quarnel: converts a text grid of 16-bit samples, or a decimal elevation
// grid, into a 16-bit heightmap: a 24-bit TGA, a 16-bit grayscale PNG or
// raw little-endian words. This file is the run, step by step; the options
// are options.cpp's, every sentence is messages.cpp's, and how the run
// converts is its plan's (convert/run_plan.h).
#include <cerrno>
#include <cstdint>

#include "app/first_pass.h"
#include "app/fit_rules.h"
#include "app/message_sink.h"
#include "app/messages.h"
#include "app/options.h"
#include "app/progress_line.h"
#include "app/run_kernels.h"
#include "convert/conversion.h"
#include "convert/grid_start.h"
#include "convert/input_source.h"
#include "convert/matrix_row_count.h"
#include "convert/run_plan.h"
#include "convert/run_streams.h"
#include "decimal/decimal_value.h"
#include "decimal/fit.h"
#include "image/image_output.h"
#include "image/tga_writer.h"
#include "image/tile_writer.h"
#include "platform/file_ranges.h"
#include "platform/output_set.h"
#include "platform/platform.h"
#include "text/matrix_cells.h"
#include "text/plain_cells.h"
#include "text/text_start.h"
#include "text/value_samples.h"
#include "text/xyz_points.h"

namespace {

// Text written to the place the image goes would land inside it: the
// messages then move to standard error, or, when that is the same place
// too, are not written at all. An image sent to standard output by name
// always moves them.
void route_messages_around(int output_fd, bool to_standard_output)
{
    const bool on_error = shares_destination(output_fd, 2);
    if (to_standard_output || shares_destination(output_fd, 1))
        route_messages(on_error ? message_route::none : message_route::standard_error, !on_error);
    else
        route_messages(message_route::standard_output, !on_error);
}

int open_input(const char *path, int &fd)
{
    if (!is_standard_stream(path))
        return open_input_file(path, fd);
    fd = open_standard_input();
    return 0;
}

output_opened open_output(const char *path, int input_fd, output_file &out)
{
    return is_standard_stream(path) ? output_opened{open_standard_output(input_fd, out)}
                                    : open_output_file(path, input_fd, out);
}

// Whether the first read found no row count: the text does not begin with
// a number, so whatever it is, it is no grid, and nothing is written.
bool without_rows(const input_fault &fault)
{
    return fault.place == fault_place::rows && fault.kind != fault_kind::none &&
           fault.kind != fault_kind::out_of_range;
}

// An offset alone is suggested only to a user who gave neither it nor a
// scale, nor a range to fit.
bool plain_scale_and_offset(const options &o)
{
    return same_value(o.scale, decimal{false, 1, 0, false}) && o.offset.digits == 0 && !o.has_fit_range;
}

// A scale and offset that would have fitted every value of a run that
// clamped some; false when there is none.
bool scale_that_fits(const options &o, const value_report &values, value_mapping &m)
{
    decimal lowest, highest;
    return !values.values.infinite && range_ends(values.values, lowest, highest) &&
           fit_values(lowest, highest, least_height_sample(o, values.voids > 0), m);
}

// How a path stands in messages.
const char *shown(const char *path, const char *standard_name)
{
    return is_standard_stream(path) ? standard_name : path;
}

// What stopped a run before its closing report.
enum class stop : std::uint8_t {
    none,
    input_not_opened,
    fit_needs_a_file,
    output_not_opened,
    no_new_file,
    same_as_input,
    terminal_output,
    out_of_memory,
    read_failed,
    write_failed,
    header_fault,
    no_grid,
    not_a_text,
    empty_png,
    no_fit,
    rows_from_a_pipe,
    tile_refused,
    tiles_do_not_fit,
    tiles_write_failed,
    tile_not_renamed,
    tiles_not_flushed,
    points_need_a_file,
    not_a_grid_of_points,
    bad_matrix,
    matrix_needs_a_file,
    too_many_rows,
};

// A step's outcome: none, or what stopped the run, with the error number
// where there is one.
struct failure {
    stop what = stop::none;
    int error = 0;
};

// A run's tiles: the files they go to, their writer, and the one a message
// names.
struct tile_run {
    output_set files;
    tile_writer writer;
    bool open = false;  // files are the run's, to leave as found or to commit
    std::size_t named = 0;  // the tile refused, or not renamed
    member_refusal refusal = member_refusal::none;
    bool renamed_before = false;
};

// Everything one run holds, from its options to its closing report.
struct run_state {
    options o;
    const char *input_name = nullptr, *output_name = nullptr;
    int input_fd = -1;
    input_start first_bytes;  // what the input's first bytes say it is
    output_file out;
    bool output_open = false;   // out is the run's, to leave as found or to commit
    tile_run tiles;             // with --tiles, in place of out
    bool streams_open = false;  // io and image have threads and buffers to let go
    bool converted = false;     // every cell was read, or the reading stopped for good
    value_report first;         // --fit's first pass
    std::uint64_t first_rows = 0;  // the rows of a matrix that --fit's first pass counted
    run_streams io;
    image_output image;
    grid_start start;
    input_kind kind = input_kind::text;  // what a text without rows turned out to be
    value_rules rules;
    decimal lowest, highest;  // a range that could not be fitted
    progress_line progress;
    bool progress_started = false;
    bool writing_said = false;  // the Writing line, said as soon as the dimensions were known
    bool tiles_refused = false;  // --fit's first pass found a grid the tiles do not divide
    value_report values;
};

// The facts the plan is made from, for an image that reaches `output`
// (nothing, for --fit's first pass).
run_facts facts_of(const run_state &r, output_reach output)
{
    run_facts f;
    f.input_size = regular_file_size(r.input_fd);
    f.output = output;
    if (output != output_reach::nothing) {
        const format_traits traits = traits_of(r.o.format);
        f.format = format_needs{traits.rows_at_offsets ? traits.file_sample_bytes : 0, traits.compressed,
                                traits.rows_at_offsets, traits.says_row_order, traits.height_first,
                                traits.height_in_header};
    }
    f.matrix = r.o.matrix;
    f.matrix_rows_counted = r.o.fit;
    f.threads_asked = r.o.threads;
    f.cores = available_cores();
    f.ranged_files = ranged_files_supported();
    f.kernels = run_kernels();
    f.input_position_matters = output != output_reach::nothing && is_standard_stream(r.o.input_path) &&
                               f.input_size >= 0;
    f.input_compressed = r.first_bytes.gzip;
    return f;
}

// A regular file the run opened by name, new or emptied in place, is the
// run's to write at offsets; anything else takes the image in order.
output_reach reach_of(const run_state &r)
{
    if (r.o.tiled)
        return output_reach::tiles;
    const bool own = !is_standard_stream(r.o.output_path) && r.out.way != output_way::direct &&
                     is_regular_file_fd(r.out.fd);
    return own ? output_reach::own_file : output_reach::stream;
}

// The name of the tile that is the set's k-th member, into `name`.
void name_tile(const run_state &r, std::size_t k, char (&name)[output_path_room])
{
    const unsigned across = r.o.tiles_across;
    if (!tile_name(r.o.output_path, unsigned(k % across), unsigned(k / across), name, sizeof name))
        name[0] = '\0';
}

// Every tile's new file is made before anything is read, so that a tile
// that cannot be replaced is found before a long read; each is removed
// again unless all of them are written.
failure open_tiles(run_state &r)
{
    tile_run &t = r.tiles;
    const std::size_t count = std::size_t(r.o.tiles_across) * r.o.tiles_down;
    if (!reserve_output_set(t.files, count))
        return {stop::out_of_memory};
    t.files.sync = r.o.sync;
    t.open = true;
    for (std::size_t k = 0; k < count; ++k) {
        char name[output_path_room];
        name_tile(r, k, name);
        int error = ENAMETOOLONG;
        t.refusal = name[0] == '\0' ? member_refusal::no_new_file
                                    : add_to_output_set(t.files, name, r.input_fd, error);
        if (t.refusal != member_refusal::none) {
            t.named = k;
            return {stop::tile_refused, error};
        }
    }
    route_messages_around(t.files.members[0].fd, false);
    return {};
}

failure open_output_of(run_state &r)
{
    r.out.sync = r.o.sync;
    const output_opened opened = open_output(r.o.output_path, r.input_fd, r.out);
    switch (opened.result) {
    case output_open::ok:
        break;
    case output_open::failed:
        return {stop::output_not_opened, opened.error};
    case output_open::no_new_file:
        // Short of memory for its note, the new file is short of memory.
        return opened.error == ENOMEM ? failure{stop::out_of_memory} : failure{stop::no_new_file, opened.error};
    case output_open::same_as_input:
        return {stop::same_as_input};
    case output_open::terminal:
        return {stop::terminal_output};
    }
    r.output_open = true;
    // Messages stay out of the output as it is, which a redirection may have
    // made standard output, as well as out of its new file.
    route_messages_around(r.out.existing_fd >= 0 ? r.out.existing_fd : r.out.fd, is_standard_stream(r.o.output_path));
    return {};
}

failure open_files(run_state &r)
{
    const int error = open_input(r.o.input_path, r.input_fd);
    if (error != 0)
        return {stop::input_not_opened, error};
    // --fit reads the text once for its range and then again to convert
    // it; a pipe can be read only once.
    if (r.o.fit && regular_file_size(r.input_fd) < 0)
        return {stop::fit_needs_a_file};
    const failure opened = r.o.tiled ? open_tiles(r) : open_output_of(r);
    if (opened.what != stop::none)
        return opened;
    // Whether the input is compressed decides how it can be read, and so
    // comes before the plan; a failed read is met again by the text's.
    r.first_bytes = read_input_start(r.input_fd);
    return {};
}

void start_progress(run_state &r, unsigned passes)
{
    start_progress_line(r.progress, messages_shown() && !r.o.quiet, regular_file_size(r.input_fd) >= 0, passes);
    r.progress_started = true;
}

bool rows_as_they_come(const run_state &r) { return r.o.matrix && r.io.plan.height == grid_height::as_they_come; }

// Whether the tiles asked for divide a grid that starts so; true without
// tiles.
bool tiles_fit(const run_state &r, const grid_start &s)
{
    return !r.o.tiled || (tile_extent(s.rows, r.o.tiles_down) != 0 && tile_extent(s.columns, r.o.tiles_across) != 0);
}

// Whether a grid that starts so will be written: it has rows, holds a
// sample where the format needs one, and makes the tiles asked for.
bool writes_image(const run_state &r, const grid_start &s)
{
    return !without_rows(s.fault) && !(r.o.format == image_format::png && (s.rows == 0 || s.columns == 0)) &&
           tiles_fit(r, s);
}

tiling tiling_of(const run_state &r, const grid_start &s)
{
    return {r.o.tiles_across, r.o.tiles_down, tile_extent(s.rows, r.o.tiles_down),
            tile_extent(s.columns, r.o.tiles_across)};
}

void say_writing(run_state &r, const grid_start &s)
{
    // Said even by a quiet run: a file written in place is what a run that
    // stops early costs.
    if (r.out.refused_beside != 0 && !r.writing_said && writes_image(r, s))
        print_written_in_place(r.output_name, r.out.refused_beside);
    if (!r.o.quiet && !r.writing_said && writes_image(r, s)) {
        if (r.o.contrary_ending != nullptr)
            print_name_against_format(r.o.output_path, r.o.contrary_ending, r.o.format);
        if (r.o.tiled)
            print_writing_tiles(s.rows, s.columns, tiling_of(r, s));
        else if (rows_as_they_come(r))
            print_writing_rows(s.columns);
        else
            print_writing(s.rows, s.columns);
    }
    r.writing_said = true;
}

// The first pass of --fit comes after the output has shown it can be
// written, so that a wrong output is not found only after a long read. It
// is the first half of the progress line, and says what will be written
// as soon as it knows.
failure read_range_first(run_state &r)
{
    if (!r.o.fit)
        return {};
    start_progress(r, 2);
    const progress_hook hook = progress_line_hook(r.progress);
    first_pass_hooks hooks;
    hooks.started = [](void *context, const grid_start &s) {
        run_state &state = *static_cast<run_state *>(context);
        say_writing(state, s);
        // Tiles that do not divide the grid are refused before the long
        // read, not after it.
        state.tiles_refused = !without_rows(s.fault) && !tiles_fit(state, s);
        if (state.tiles_refused)
            state.start = s;
        return !state.tiles_refused;
    };
    hooks.context = &r;
    hooks.progress = r.progress.enabled ? &hook : nullptr;
    const int error = read_values_once(r.input_fd, r.first_bytes, plan_run(facts_of(r, output_reach::nothing)), r.o,
                                       r.first, hooks, r.first_rows);
    next_progress_pass(r.progress);
    if (r.tiles_refused)
        return {stop::tiles_do_not_fit};
    if (error == ENOMEM)
        return {stop::out_of_memory};
    return error != 0 ? failure{stop::read_failed, error} : failure{};
}

// Every buffer is had before the output is touched (it is only open so
// far), so that a run short of memory leaves it as it was.
failure plan_and_prepare(run_state &r)
{
    const run_plan plan = plan_run(facts_of(r, reach_of(r)));
    if (plan.height == grid_height::refused)
        return {stop::matrix_needs_a_file};
    if (!prepare_streams(r.io, plan))
        return {stop::out_of_memory};
    const bool prepared = r.o.tiled ? prepare_tiles(r.tiles.writer, r.o.format, r.o.png_level, r.io.plan.compressing,
                                                    r.io.plan.kernels, r.o.tiles_across, r.o.tiles_down, r.o.footer)
                                    : prepare_image_output(r.image, r.o.format, r.o.png_level, r.io.plan.compressing,
                                                           r.io.plan.kernels);
    return prepared ? failure{} : failure{stop::out_of_memory};
}

// XYZ points have no size until they have all been read: from a text file,
// they are scanned first, and their rows and columns, the way y runs and
// each row's first line found, then read again from their first line.
failure measure_the_points(run_state &r)
{
    if (regular_file_size(r.input_fd) < 0 || r.first_bytes.gzip)
        return {stop::points_need_a_file};
    plan_points(r.io.plan);
    std::uint64_t first = 0, lines = 0;
    if (!cells_start(r.io, first, lines))
        return {stop::read_failed, r.io.in.error};
    if (!measure_points(r.input_fd, first, lines, r.io.in, r.start, r.io.rows)) {
        if (r.io.in.error != 0)
            return {r.io.in.error == ENOMEM ? stop::out_of_memory : stop::read_failed, r.io.in.error};
        return {stop::not_a_grid_of_points};
    }
    read_on_from(r.io, first, lines);
    return {};
}

failure value_rules_of(run_state &r)
{
    r.rules = value_rules_from(r.o, r.start);
    if ((r.o.fit || r.o.has_fit_range) && !fit_rules(r.o, r.first, r.rules, r.lowest, r.highest))
        return {stop::no_fit};
    return {};
}

// A matrix's first row, and its rows where the image needs them first:
// counted in the file, or by --fit's first pass.
failure start_matrix(run_state &r)
{
    grid_start &s = r.start;
    const bool from_a_file = regular_file_size(r.input_fd) >= 0 && !r.first_bytes.gzip;
    if (!read_matrix_start(r.io.in, r.input_fd, from_a_file, s))
        return s.bad_matrix == matrix_problem::read_failed ? failure{stop::read_failed, r.io.in.error}
                                                          : failure{stop::bad_matrix};
    std::uint64_t rows = r.first_rows;
    if (r.io.plan.height == grid_height::counted_first) {
        if (const int error = count_matrix_rows(r.input_fd, std::uint64_t(s.matrix_origin), r.io.plan.counting, rows))
            return error == ENOMEM ? failure{stop::out_of_memory} : failure{stop::read_failed, error};
    }
    if (rows > most_matrix_rows)
        return {stop::too_many_rows};
    s.rows = std::uint16_t(rows);
    if (!tiles_fit(r, s))
        return {stop::tiles_do_not_fit};
    start_reading(r.io, s.layout.separator);
    return value_rules_of(r);
}

// The dimensions, from a grid header or the first two numbers, are read
// before the output is touched: a run that finds none writes nothing, and
// leaves no file it made.
failure read_start(run_state &r)
{
    open_streams(r.io, r.input_fd, r.o.tiled ? -1 : r.out.fd, r.first_bytes);
    r.streams_open = true;
    grid_start &s = r.start;
    if (r.o.matrix)
        return start_matrix(r);
    start_reading(r.io);
    if (!read_grid_start(r.io.in, s, regular_file_size(r.input_fd) >= 0 && !r.first_bytes.gzip))
        return {stop::header_fault};
    if (r.io.in.error != 0)
        return {stop::read_failed, r.io.in.error};
    if (s.grid.layout == grid_layout::xyz) {
        const failure f = measure_the_points(r);
        if (f.what != stop::none)
            return f;
    }
    if (without_rows(s.fault)) {
        r.kind = s.fault.kind == fault_kind::stray ? recognise_input(r.io.in) : input_kind::text;
        return {r.kind != input_kind::text ? stop::not_a_text : stop::no_grid};
    }
    if (r.o.format == image_format::png && (s.rows == 0 || s.columns == 0))
        return {stop::empty_png};
    if (!tiles_fit(r, s))
        return {stop::tiles_do_not_fit};
    return value_rules_of(r);
}

// A grid that gives its bottom row first reaches the image top row first
// in the way the plan finds for it; from a pipe, into an image that can be
// written neither bottom up nor out of order, in none, which is said before
// the output is touched.
failure order_rows(run_state &r)
{
    if (!r.start.grid.bottom_up)
        return {};
    if (!plan_bottom_up(facts_of(r, reach_of(r)), r.io.plan))
        return {stop::rows_from_a_pipe};
    const format_traits traits = traits_of(r.o.format);
    const image_rows image{traits.head_bytes, std::uint64_t(traits.file_sample_bytes) * r.start.columns,
                           r.start.rows};
    if (!prepare_row_order(r.io, image, r.start.rows))
        return {stop::out_of_memory};
    return {};
}

// Each tile's bytes go to its own new file.
void *tile_file(void *context, unsigned x, unsigned y)
{
    run_state &r = *static_cast<run_state *>(context);
    return &r.tiles.files.members[std::size_t(y) * r.o.tiles_across + x].fd;
}

failure begin(run_state &r)
{
    if (!r.o.tiled) {
        if (const int error = begin_output(r.out))
            return {stop::output_not_opened, error};
    }
    start_writing(r.io);
    const bool began = r.o.tiled ? begin_tiles(r.tiles.writer, r.io.out, r.start.rows, r.start.columns,
                                               tile_sinks{drain_to_fd, tile_file, &r})
                                 : begin_image(r.image, r.io.out, r.start.rows, r.start.columns,
                                               r.io.plan.rows == row_order::declared);
    if (!began)
        return {stop::out_of_memory};
    r.io.image_file = image_file_output(r.image);
    r.io.image_words = image_words_output(r.image);
    say_writing(r, r.start);
    // The mapping is the only record of how to read the heights back, so
    // even a quiet run gives it.
    clear_progress_line(r.progress);
    if (r.o.fit || r.o.has_fit_range)
        print_fitted(r.rules.scale, r.rules.offset);
    if (!r.progress_started)
        start_progress(r, 1);
    // Rows counted as they come: a file of rows as long as the first.
    if (rows_as_they_come(r)) {
        const std::int64_t size = regular_file_size(r.input_fd);
        const matrix_layout &m = r.start.layout;
        const bool on_disk = size >= 0 && r.start.matrix_origin >= 0;
        const std::uint64_t text = on_disk ? std::uint64_t(size) - std::uint64_t(r.start.matrix_origin) : 0;
        expect_samples(r.progress, (text + m.length - 1) / m.length * m.columns);
    }
    return {};
}

// Value mode: a grid with a header, a value option given, or a matrix of
// decimals.
bool reads_values(const run_state &r) { return in_value_mode(r.o, r.start); }

// What a matrix's conversion found: the faulty row's count, and the rows,
// where they were counted as they came.
template <class Tally>
failure matrix_converted(run_state &r, const Tally &t)
{
    grid_start &s = r.start;
    s.fault.row_cells = t.place.row_cells;
    s.fault.columns = s.columns;
    if (!rows_as_they_come(r))
        return {};
    const std::uint64_t rows = rows_counted(t, r.io.in, r.input_fd, s);
    if (rows > most_matrix_rows)
        return {stop::too_many_rows};
    s.rows = std::uint16_t(rows);
    return {};
}

failure convert_matrix(run_state &r, const progress_hook *progress)
{
    grid_start &s = r.start;
    // Counted as they come, the rows may be as many as an image holds.
    const std::uint16_t rows = rows_as_they_come(r) ? std::uint16_t(most_matrix_rows) : s.rows;
    if (reads_values(r)) {
        matrix_cells<value_cells> cells(value_cells(r.rules), s.layout, rows_as_they_come(r));
        convert_run_cells(r.io, rows, s.columns, cells, s.fault, progress);
        r.values = cells.counted.inner;
        return matrix_converted(r, cells.counted);
    }
    plain_cells plain;
    plain.cpu = r.io.plan.kernels;
    matrix_cells<plain_cells> cells(plain, s.layout, rows_as_they_come(r));
    convert_run_cells(r.io, rows, s.columns, cells, s.fault, progress);
    return matrix_converted(r, cells.counted);
}

failure convert(run_state &r)
{
    const progress_hook hook = progress_line_hook(r.progress);
    const progress_hook *shown_progress = r.progress.enabled ? &hook : nullptr;
    grid_start &s = r.start;
    if (s.matrix) {
        r.converted = true;
        return convert_matrix(r, shown_progress);
    }
    if (s.grid.layout == grid_layout::xyz) {
        xyz_cells cells(r.rules, s.grid.points);
        convert_points(r.io, s.rows, s.columns, cells, s.fault, shown_progress);
        r.values = cells.counted;
    } else if (reads_values(r)) {
        value_cells cells(r.rules);
        cells.cpu = r.io.plan.kernels;
        convert_run_cells(r.io, s.rows, s.columns, cells, s.fault, shown_progress);
        r.values = cells.counted;
    } else {
        plain_cells cells;
        cells.cpu = r.io.plan.kernels;
        convert_run_cells(r.io, s.rows, s.columns, cells, s.fault, shown_progress);
    }
    r.converted = true;
    return {};
}

void say_why(const run_state &r, failure f)
{
    switch (f.what) {
    case stop::none:
        break;
    case stop::input_not_opened:
        print_file_not_found();
        print_open_failed(r.o.input_path, f.error);
        break;
    case stop::fit_needs_a_file:
        print_fit_needs_a_file();
        break;
    case stop::output_not_opened:
        print_output_not_opened();
        print_open_failed(r.o.output_path, f.error);
        break;
    case stop::no_new_file:
        print_no_new_file(r.output_name, f.error);
        break;
    case stop::same_as_input:
        print_same_file();
        break;
    case stop::terminal_output:
        print_terminal_output();
        break;
    case stop::out_of_memory:
        print_out_of_memory();
        break;
    case stop::read_failed:
        print_read_failed(r.input_name, f.error);
        break;
    case stop::write_failed:
        print_write_failed(r.output_name, f.error);
        break;
    case stop::header_fault:
        print_header_fault(r.start.bad_header, r.input_name);
        break;
    case stop::no_grid:
        print_no_grid(r.start.fault);
        break;
    case stop::not_a_text:
        print_not_a_text(r.kind, is_standard_stream(r.o.input_path) ? nullptr : r.o.input_path, r.o.output_path);
        break;
    case stop::empty_png:
        print_empty_png(r.start.rows, r.start.columns);
        break;
    case stop::no_fit:
        print_no_fit(r.lowest, r.highest);
        break;
    case stop::rows_from_a_pipe:
        print_rows_from_a_pipe(r.o.format, r.first_bytes.gzip);
        break;
    case stop::points_need_a_file:
        print_points_need_a_file();
        break;
    case stop::not_a_grid_of_points:
        print_points_fault(r.start.bad_points);
        break;
    case stop::tile_refused:
    case stop::tile_not_renamed: {
        char name[output_path_room];
        name_tile(r, r.tiles.named, name);
        if (f.what == stop::tile_refused)
            print_tile_refused(name, r.tiles.refusal, f.error);
        else
            print_tile_not_renamed(name, f.error, r.tiles.renamed_before);
        break;
    }
    case stop::tiles_do_not_fit:
        print_tiles_do_not_fit(r.start.rows, r.start.columns, r.o.tiles_across, r.o.tiles_down);
        break;
    case stop::tiles_write_failed:
        print_tiles_write_failed(r.o.output_path, f.error);
        break;
    case stop::tiles_not_flushed:
        print_tiles_not_flushed(r.o.output_path, f.error);
        break;
    case stop::bad_matrix:
        print_bad_matrix(r.start);
        break;
    case stop::matrix_needs_a_file:
        print_matrix_needs_a_file();
        break;
    case stop::too_many_rows:
        print_too_many_rows();
        break;
    }
    // A text read with dimensions that had none.
    if ((f.what == stop::no_grid || f.what == stop::empty_png || f.what == stop::not_a_grid_of_points) &&
        r.start.looks_like_matrix)
        print_matrix_hint();
}

// The height of a TGA whose rows were counted as they came, written over
// the header's once the rest of the image is.
last_bytes height_field(const run_state &r)
{
    last_bytes field;
    field.offset = tga_height_offset;
    field.bytes[0] = std::uint8_t(r.start.rows & 0xFF);
    field.bytes[1] = std::uint8_t(r.start.rows >> 8);
    field.length = 2;
    return field;
}

// The image's end: the format's last bytes, in the file or in every tile.
void end_image_output(run_state &r)
{
    if (r.o.tiled) {
        finish_tiles(r.tiles.writer, r.io.out);
        release_tiles(r.tiles.writer);
        return;
    }
    finish_image(r.image, r.io.out);
    if (r.converted && r.o.footer)
        write_footer(r.io.out);
}

// Puts the whole image under the output's name, or every tile under its
// own; 0, or the failure.
failure commit(run_state &r)
{
    if (!r.o.tiled) {
        const int error = commit_output(r.out);
        return error != 0 ? failure{stop::write_failed, error} : failure{};
    }
    r.tiles.open = false;
    const std::size_t count = r.tiles.files.count;
    const int error = commit_output_set(r.tiles.files, r.tiles.named);
    if (error == 0)
        return {};
    // Every tile in place, their folders not flushed to the disk.
    if (r.tiles.files.renamed == count)
        return {stop::tiles_not_flushed, error};
    r.tiles.renamed_before = r.tiles.named > 0;
    return {stop::tile_not_renamed, error};
}

void leave_output(run_state &r)
{
    if (r.o.tiled) {
        if (r.tiles.open)
            discard_output_set(r.tiles.files);
        r.tiles.open = false;
    } else if (r.output_open) {
        discard_output(r.out);
    }
}

// The end of every run that got as far as opening its files: the output
// is committed when the image is whole, and left as it was found in every
// other case; only then is anything said, a failure or the closing report.
int finish(run_state &r, failure f)
{
    if (r.converted) {
        read_rest(r.io);
        end_image_output(r);
        const last_bytes height = height_field(r);
        const bool height_last = rows_as_they_come(r) && traits_of(r.o.format).height_in_header;
        const stream_errors errors = close_streams(r.io, height_last ? &height : nullptr);
        stop_progress_line(r.progress);
        // Only a whole image replaces the output, whatever the text held.
        if (errors.write == 0 && errors.read == 0 && f.what == stop::none)
            f = commit(r);
        else
            leave_output(r);
        if (errors.write != 0)
            f = {r.o.tiled ? stop::tiles_write_failed : stop::write_failed, errors.write};
        else if (errors.read != 0)
            f = {stop::read_failed, errors.read};
    } else {
        stop_progress_line(r.progress);
        if (r.streams_open) {
            end_image_output(r);
            close_streams(r.io);
        } else if (r.o.tiled) {
            release_tiles(r.tiles.writer);
        }
        leave_output(r);
    }
    if (f.what != stop::none) {
        say_why(r, f);
        return 1;
    }
    // A scale and offset to suggest, worked out only when values clamped.
    const value_report &values = r.values;
    value_mapping fits;
    const bool suggest_scale = values.below + values.above > 0 && scale_that_fits(r.o, values, fits);
    if (rows_as_they_come(r) && !r.o.quiet)
        print_matrix_rows(r.start.rows, r.start.columns);
    char first[output_path_room], last[output_path_room];
    tiles_written tiles;
    if (r.o.tiled) {
        tiles.count = r.o.tiles_across * r.o.tiles_down;
        name_tile(r, 0, first);
        name_tile(r, tiles.count - 1, last);
        tiles.first = first;
        tiles.last = last;
    }
    const bool clean = print_closing_report(r.start.fault, std::uint64_t(r.start.rows) * r.start.columns,
                                            !reads_values(r), values, plain_scale_and_offset(r.o),
                                            suggest_scale ? &fits : nullptr, r.o.quiet, r.output_name,
                                            r.o.tiled ? r.tiles.writer.written : r.io.out.written,
                                            r.o.tiled ? &tiles : nullptr);
    if (!clean && r.start.fault.kind != fault_kind::none && r.start.looks_like_matrix)
        print_matrix_hint();
    return clean ? 0 : 1;
}

// The answer to a command line that asks for no conversion.
int answer(const command &c)
{
    switch (c.kind) {
    case command_kind::convert:
        break;
    case command_kind::help:
        print_help();
        return 0;
    case command_kind::version:
        print_version();
        return 0;
    case command_kind::usage:
        print_usage();
        return 1;
    case command_kind::unknown_option:
        print_unknown_option(c.option);
        print_usage();
        return 1;
    case command_kind::late_option:
        print_late_option(c.option);
        print_usage();
        return 1;
    case command_kind::bad_value:
        print_bad_value(c.option, c.value);
        // An option left without its value was most likely meant otherwise:
        // the usage shows the shape of the command.
        if (c.value == nullptr)
            print_usage();
        return 1;
    case command_kind::misplaced:
        print_misplaced(c.option, c.value);
        return 1;
    case command_kind::conflict:
        print_conflicting_options(c.option, c.value);
        return 1;
    case command_kind::needs_a_name:
        print_needs_a_name(c.option);
        return 1;
    }
    return 1;
}

// The road of one run; returns its exit status.
int run(int argc, char **argv)
{
    reserve_standard_descriptors();
    run_state r;
    const command c = parse_command_line(argc, argv, r.o);
    if (c.kind != command_kind::convert)
        return answer(c);
    if (!format_built_in(r.o.format)) {
        print_format_not_built("png");
        return 1;
    }
    if (is_standard_stream(r.o.output_path))
        route_messages_around(1, true);
    r.input_name = shown(r.o.input_path, "standard input");
    r.output_name = shown(r.o.output_path, "standard output");
    handle_signals();

    failure f = open_files(r);
    if (f.what == stop::none)
        f = read_range_first(r);
    if (f.what == stop::none)
        f = plan_and_prepare(r);
    if (f.what == stop::none)
        f = read_start(r);
    if (f.what == stop::none)
        f = order_rows(r);
    if (f.what == stop::none)
        f = begin(r);
    if (f.what == stop::none)
        f = convert(r);
    return finish(r, f);
}

}  // namespace

#ifdef _WIN32
// The wide command line carries every name the file system can hold; the
// narrow one only those of the code page.
int wmain(int argc, wchar_t **wide_argv)
{
    char **argv = utf8_arguments(argc, wide_argv);
    if (argv == nullptr)
        print_out_of_memory();
    return finish_with_status(argv != nullptr ? run(argc, argv) : 1);
}
#else
int main(int argc, char **argv) { return finish_with_status(run(argc, argv)); }
#endif
