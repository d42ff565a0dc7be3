// quarnel: converts a text grid of 16-bit samples into a 24-bit TGA image,
// one pixel per sample, with red * 256 + green == sample.
#include <cstdint>

#include "conversion.h"
#include "file_access.h"
#include "messages.h"
#include "progress_line.h"
#include "run_streams.h"
#include "tga_writer.h"

namespace {

// Text written to the place the image goes would land inside it: the
// messages then move to standard error, or, when that is the same place
// too, are not written at all.
void route_messages_around(int output_fd)
{
    const bool on_error = shares_destination(output_fd, 2);
    if (shares_destination(output_fd, 1))
        route_messages(on_error ? message_route::none : message_route::standard_error, !on_error);
    else
        route_messages(message_route::standard_output, !on_error);
}

}  // namespace

int main(int argc, char **argv)
{
    reserve_standard_descriptors();
    if (argc != 3) {
        print_usage();
        return finish_with_status(1);
    }
    const char *input_path = argv[1];
    const char *output_path = argv[2];
    ignore_write_signals();

    int input_fd = open_input_file(input_path);
    if (input_fd < 0) {
        print_file_not_found();
        return finish_with_status(1);
    }
    // Every buffer is had before the output is touched, so that a run short
    // of memory leaves it as it was.
    run_streams io;
    if (!prepare_streams(io)) {
        print_out_of_memory();
        return finish_with_status(1);
    }
    int output_fd = -1;
    switch (open_output_file(output_path, input_fd, output_fd)) {
    case output_open::ok:
        break;
    case output_open::failed:
        print_output_not_opened();
        return finish_with_status(1);
    case output_open::same_as_input:
        print_same_file();
        return finish_with_status(1);
    }
    route_messages_around(output_fd);

    open_streams(io, input_fd, output_fd);
    std::uint16_t rows = 0, columns = 0;
    input_fault fault;
    read_dimensions(io.in, rows, columns, fault);
    write_header(io.out, rows, columns);
    print_writing(rows, columns);
    progress_line progress;
    start_progress_line(progress, messages_shown());
    const progress_hook hook = progress_line_hook(progress);
    convert_samples(io.in, io.out, rows, columns, fault, progress.enabled ? &hook : nullptr);
    const stream_errors errors = close_streams(io);
    clear_progress_line(progress);

    if (errors.write != 0) {
        print_write_failed(output_path, errors.write);
        return finish_with_status(1);
    }
    if (errors.read != 0) {
        print_read_failed(input_path, errors.read);
        return finish_with_status(1);
    }
    if (fault.kind != fault_kind::none) {
        print_input_fault(fault, std::uint64_t(rows) * columns);
        return finish_with_status(1);
    }
    print_written(output_path, io.out.written);
    return finish_with_status(0);
}
