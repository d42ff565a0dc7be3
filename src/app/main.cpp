// quarnel: converts a text grid of 16-bit samples into a 24-bit TGA image,
// one pixel per sample, with red * 256 + green == sample.
#include <cerrno>
#include <cstdint>

#include "convert/conversion.h"
#include "decimal/decimal_value.h"
#include "app/first_pass.h"
#include "decimal/fit.h"
#include "text/grid_header.h"
#include "platform/file_ranges.h"
#include "platform/platform.h"
#include "image/image_output.h"
#include "app/messages.h"
#include "app/options.h"
#include "text/plain_cells.h"
#include "app/progress_line.h"
#include "app/fit_rules.h"
#include "convert/run_streams.h"
#include "text/text_start.h"
#include "image/tga_writer.h"
#include "text/value_samples.h"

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

int open_input(const char *path) { return is_standard_stream(path) ? open_standard_input() : open_input_file(path); }

output_open open_output(const char *path, int input_fd, output_file &out)
{
    return is_standard_stream(path) ? open_standard_output(input_fd, out) : open_output_file(path, input_fd, out);
}

// Whether the first read found no row count: the text does not begin with
// a number, so whatever it is, it is no grid, and nothing is written.
bool without_rows(const input_fault &fault)
{
    return fault.place == fault_place::rows && fault.kind != fault_kind::none &&
           fault.kind != fault_kind::out_of_range;
}

// Ends a run that wrote nothing: the output is left as it was found, and
// the image's writer lets go of what it holds.
void write_nothing(run_streams &io, output_file &out, image_output &image)
{
    finish_image(image, io.out);
    close_streams(io);
    discard_output(out);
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

// Threads that convert: as asked, or one per core, at most 8, beyond which
// copying the text in and the image out is what limits. One means this
// thread alone, with no workers; with more, this thread only writes what
// they convert. One per core, not one short of that: the reading and the
// writing threads mostly wait on the kernel, and on 2 cores 2 workers were
// measured 30 % faster than the one thread.
unsigned conversion_workers(const options &o)
{
    const unsigned cores = available_cores();
    const unsigned threads = o.threads != 0 ? o.threads : cores > 8 ? 8 : cores;
    return threads > 1 ? threads : 0;
}

// Threads that compress a PNG: those that would convert. The conversion
// then has half of them: compressing is the heavier work by far (measured
// on 8192 x 8192 at 8 threads: each of 4 converting threads busy for
// 0.12 s, each of 8 compressing ones for 0.29 s), and each converting
// thread holds about 1 MiB of the ring, which the compressors' memory
// takes instead. Never more than the cores: each holds a group's worth of
// filtered rows, and one without a core only holds it longer.
unsigned compressing_threads(const options &o)
{
    const unsigned workers = conversion_workers(o), cores = available_cores();
    return o.format != image_format::png ? 0 : workers < cores ? workers : cores;
}

unsigned converting_threads(const options &o)
{
    const unsigned workers = conversion_workers(o);
    return o.format == image_format::png && workers > 1 ? (workers + 1) / 2 : workers;
}

// How a path stands in messages.
const char *shown(const char *path, const char *standard_name)
{
    return is_standard_stream(path) ? standard_name : path;
}

// The road of one run; returns its exit status.
int run(int argc, char **argv)
{
    reserve_standard_descriptors();
    options o;
    const command c = parse_command_line(argc, argv, o);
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
    }
    if (!format_built_in(o.format)) {
        print_format_not_built("png");
        return 1;
    }
    if (is_standard_stream(o.output_path))
        route_messages_around(1, true);
    const char *input_name = shown(o.input_path, "standard input");
    const char *output_name = shown(o.output_path, "standard output");
    handle_signals();

    int input_fd = open_input(o.input_path);
    if (input_fd < 0) {
        print_file_not_found();
        return 1;
    }
    // --fit reads the text once for its range and then again to convert
    // it; a pipe can be read only once.
    if (o.fit && regular_file_size(input_fd) < 0) {
        print_fit_needs_a_file();
        return 1;
    }
    output_file out;
    switch (open_output(o.output_path, input_fd, out)) {
    case output_open::ok:
        break;
    case output_open::failed:
        print_output_not_opened();
        return 1;
    case output_open::same_as_input:
        print_same_file();
        return 1;
    case output_open::terminal:
        print_terminal_output();
        return 1;
    }
    // Messages stay out of the output as it is, which a redirection may have
    // made standard output, as well as out of its new file.
    route_messages_around(out.existing_fd >= 0 ? out.existing_fd : out.fd, is_standard_stream(o.output_path));

    // The first pass of --fit comes after the output has shown it can be
    // written, so that a wrong output is not found only after a long read.
    value_report first;
    if (o.fit) {
        const int error = read_values_once(input_fd, conversion_workers(o), o, first);
        if (error != 0) {
            discard_output(out);
            if (error == ENOMEM)
                print_out_of_memory();
            else
                print_read_failed(input_name, error);
            return 1;
        }
    }
    // Every buffer is had before the output is touched (it is only open so
    // far), so that a run short of memory leaves it as it was.
    run_streams io;
    image_output image;
    // A TGA written into a regular file that the run opens itself may be
    // written at offsets; its memory is had now, by the output's name. A
    // PNG is made of the pixels in order, wherever it goes: its workers
    // read a text file at offsets, with no reading thread (measured on
    // 8192² terrain, best of 9 rounds: 0.142 s against 0.166 s through the
    // ring), and hand their pixels on in order.
    const bool at_offsets = o.format == image_format::tga && !is_standard_stream(o.output_path);
    if (!prepare_streams(io, input_fd, converting_threads(o), o.threads == 0,
                         at_offsets && names_regular_file_or_nothing(o.output_path), o.format == image_format::png) ||
        !prepare_image_output(image, o.format, o.png_level,
                              io.workers > 0 || io.pipeline.workers > 0 ? compressing_threads(o) : 0)) {
        discard_output(out);
        print_out_of_memory();
        return 1;
    }

    // A regular file the run opened itself, new or emptied, is the run's
    // to write at offsets.
    open_streams(io, input_fd, out.fd, at_offsets && out.way != output_way::direct);
    skip_byte_order_mark(io.in);
    // The dimensions, from a grid header or the first two numbers, are read
    // before the output is touched: a run that finds none writes nothing,
    // and leaves no file it made.
    grid_header grid;
    header_fault bad_header;
    const bool gridded = starts_with_grid_header(io.in);
    if (gridded && !read_grid_header(io.in, grid, bad_header)) {
        write_nothing(io, out, image);
        print_header_fault(bad_header, input_name);
        return 1;
    }
    std::uint16_t rows = grid.rows, columns = grid.columns;
    input_fault fault;
    if (!gridded)
        read_dimensions(io.in, rows, columns, fault);
    if (io.in.error != 0) {
        const int error = io.in.error;
        write_nothing(io, out, image);
        print_read_failed(input_name, error);
        return 1;
    }
    if (without_rows(fault)) {
        const input_kind kind = fault.kind == fault_kind::stray ? recognise_input(io.in) : input_kind::text;
        write_nothing(io, out, image);
        if (kind != input_kind::text)
            print_not_a_text(kind, is_standard_stream(o.input_path) ? nullptr : o.input_path, o.output_path);
        else
            print_no_grid(fault);
        return 1;
    }
    if (o.format == image_format::png && (rows == 0 || columns == 0)) {
        write_nothing(io, out, image);
        print_empty_png(rows, columns);
        return 1;
    }
    value_rules rules = value_rules_from(o, grid, gridded);
    decimal lowest, highest;
    if ((o.fit || o.has_fit_range) && !fit_rules(o, first, rules, lowest, highest)) {
        write_nothing(io, out, image);
        print_no_fit(lowest, highest);
        return 1;
    }
    if (!begin_output(out)) {
        write_nothing(io, out, image);
        print_output_not_opened();
        return 1;
    }
    start_writing(io);
    if (!begin_image(image, io.out, rows, columns)) {
        write_nothing(io, out, image);
        print_out_of_memory();
        return 1;
    }
    if (!o.quiet)
        print_writing(rows, columns);
    // The mapping is the only record of how to read the heights back, so
    // even a quiet run gives it.
    if (o.fit || o.has_fit_range)
        print_fitted(rules.scale, rules.offset);
    progress_line progress;
    start_progress_line(progress, messages_shown() && !o.quiet, regular_file_size(input_fd) >= 0);
    const progress_hook hook = progress_line_hook(progress);
    const progress_hook *shown_progress = progress.enabled ? &hook : nullptr;
    value_report values;
    if (gridded || o.values) {
        value_cells cells(rules);
        convert_run_cells(io, rows, columns, cells, fault, shown_progress);
        values = cells.counted;
    } else {
        plain_cells cells;
        convert_run_cells(io, rows, columns, cells, fault, shown_progress);
    }
    finish_image(image, io.out);
    if (o.footer)
        write_footer(io.out);
    stream_errors errors = close_streams(io);
    stop_progress_line(progress);
    // Only a whole image replaces the output, whatever the text held.
    if (errors.write == 0 && errors.read == 0)
        errors.write = commit_output(out);
    else
        discard_output(out);

    if (errors.write != 0) {
        print_write_failed(output_name, errors.write);
        return 1;
    }
    if (errors.read != 0) {
        print_read_failed(input_name, errors.read);
        return 1;
    }
    // A scale and offset to suggest, worked out only when values clamped.
    value_mapping fits;
    const bool suggest_scale = values.below + values.above > 0 && scale_that_fits(o, values, fits);
    const bool clean = print_closing_report(fault, std::uint64_t(rows) * columns, values, plain_scale_and_offset(o),
                                            suggest_scale ? &fits : nullptr, o.quiet, output_name, io.out.written);
    return clean ? 0 : 1;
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
