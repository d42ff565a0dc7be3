// quarnel: converts a text grid of 16-bit samples into a 24-bit TGA image,
// one pixel per sample, with red * 256 + green == sample.
#include <cerrno>
#include <cstdint>

#include "background_io.h"
#include "byte_input.h"
#include "byte_output.h"
#include "conversion.h"
#include "file_access.h"
#include "messages.h"
#include "progress_line.h"
#include "tga_writer.h"

#ifdef __MINGW32__
// The paths are used as given: no wildcard expansion by the runtime.
extern "C" int _dowildcard;
int _dowildcard = 0;
#endif

namespace {

// The run's input and output, read ahead and written behind on threads of
// their own where threads can be started; the plain calls are the fallback
// and give the same bytes.
struct streams {
    background_io reader, writer;
    bool reading_ahead = false, writing_behind = false;
    int input_fd = -1, output_fd = -1;
    byte_input in;
    byte_output out;
};

void open_streams(streams &io, int input_fd, int output_fd)
{
    io.input_fd = input_fd;
    io.output_fd = output_fd;
    io.reading_ahead = start_read_ahead(io.reader, input_fd, default_input_capacity);
    if (io.reading_ahead)
        init_input_exchanging(io.in, exchange_read_ahead, &io.reader);
    else
        init_input(io.in, fill_from_fd, &io.input_fd);
    io.writing_behind = start_write_behind(io.writer, output_fd, default_output_capacity);
    if (io.writing_behind) {
        init_output(io.out, drain_write_behind, &io.writer);
        io.out.exchange = exchange_write_behind;
    } else {
        init_output(io.out, drain_to_fd, &io.output_fd);
    }
}

/// Writes what is buffered and stops the threads; a failed write ends up in
/// out.error.
void close_streams(streams &io)
{
    flush_output(io.out);
    if (io.writing_behind) {
        int error = finish_write_behind(io.writer);
        if (error != 0 && io.out.error == 0)
            io.out.error = error;
    }
    if (io.reading_ahead)
        stop_read_ahead(io.reader);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        print_usage();
        return finish(1);
    }
    const char *input_path = argv[1];
    const char *output_path = argv[2];
    ignore_file_size_signal();

    int input_fd = open_input_file(input_path);
    if (input_fd < 0) {
        print_file_not_found();
        return finish(1);
    }
    int output_fd = -1;
    switch (open_output_file(output_path, input_fd, output_fd)) {
    case output_open::ok:
        break;
    case output_open::failed:
        print_output_not_opened();
        return finish(1);
    case output_open::same_as_input:
        print_same_file();
        return finish(1);
    }

    streams io;
    open_streams(io, input_fd, output_fd);
    byte_input &in = io.in;
    byte_output &out = io.out;

    std::uint16_t rows = 0, columns = 0;
    input_fault fault;
    read_dimensions(in, rows, columns, fault);
    write_header(out, rows, columns);
    print_writing(rows, columns);
    progress_line progress;
    start_progress_line(progress);
    const progress_hook hook = progress_line_hook(progress);
    convert_samples(in, out, rows, columns, fault, progress.enabled ? &hook : nullptr);
    close_streams(io);
    clear_progress_line(progress);

    close_file(input_fd);
    if (!close_file(output_fd) && out.error == 0)
        out.error = errno;

    if (out.error != 0) {
        print_write_failed(output_path, out.error);
        return finish(1);
    }
    if (in.error != 0) {
        print_read_failed(input_path, in.error);
        return finish(1);
    }
    if (fault.kind != fault_kind::none) {
        print_input_fault(fault, std::uint64_t(rows) * columns);
        return finish(1);
    }
    print_written(output_path, out.written);
    return finish(0);
}
