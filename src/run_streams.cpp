/*
 * Readies, starts and shuts down the run's two streams, in that order. Each direction keeps its
 * plain callback unless its thread's block was reserved and the thread started.
 */
#include "run_streams.h"

#include <cerrno>

#include "file_access.h"

bool prepare_streams(run_streams &io)
{
    // The callbacks get the addresses of io's fields, so io must not move afterwards.
    if (!init_input(io.in, fill_from_fd, &io.input_fd) || !init_output(io.out, drain_to_fd, &io.output_fd))
        return false;
    io.can_read_ahead = reserve_block(io.reader, input_lookbehind + default_input_capacity);
    io.can_write_behind = reserve_block(io.writer, default_output_capacity);
    return true;
}

void open_streams(run_streams &io, int input_fd, int output_fd)
{
    io.input_fd = input_fd;
    io.output_fd = output_fd;
    io.reading_ahead = io.can_read_ahead && start_read_ahead(io.reader, input_fd, default_input_capacity);
    if (io.reading_ahead)
        init_input_exchanging(io.in, exchange_read_ahead, &io.reader);
    io.writing_behind = io.can_write_behind && start_write_behind(io.writer, output_fd, default_output_capacity);
    if (io.writing_behind) {
        init_output(io.out, drain_write_behind, &io.writer);
        io.out.exchange = exchange_write_behind;
    }
}

stream_errors close_streams(run_streams &io)
{
    // Comes before finish_write_behind because the last bytes may still go through the writer.
    flush_output(io.out);
    stream_errors errors;
    errors.write = io.out.error;
    if (io.writing_behind) {
        int error = finish_write_behind(io.writer);
        if (errors.write == 0)
            errors.write = error;
    }
    if (io.reading_ahead)
        stop_read_ahead(io.reader);
    errors.read = io.in.error;
    close_file(io.input_fd);
    // EIO replaces an errno of 0, so a failed close is never reported as success.
    if (!close_file(io.output_fd) && errors.write == 0)
        errors.write = errno != 0 ? errno : EIO;
    return errors;
}
