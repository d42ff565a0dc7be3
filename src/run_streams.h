#pragma once
// The run's input and output, read ahead and written behind on threads of
// their own where threads can be started; the plain calls are the fallback
// and give the same bytes.
#include "background_io.h"
#include "byte_input.h"
#include "byte_output.h"

struct run_streams {
    background_io reader, writer;
    bool can_read_ahead = false, can_write_behind = false;  // their blocks are ready
    bool reading_ahead = false, writing_behind = false;     // their threads run
    int input_fd = -1, output_fd = -1;
    byte_input in;
    byte_output out;
};

/// What closing the streams found: the error numbers of the first failed
/// read and of the first failed write (or close), or 0.
struct stream_errors {
    int read = 0;
    int write = 0;
};

/// Allocates every buffer of the run, before any file but the input is
/// touched. False when the memory for the plain buffers cannot be had; the
/// threads' blocks are optional, and without them the run reads and writes
/// directly.
bool prepare_streams(run_streams &io);

/// Points the prepared streams at the two files and starts the threads
/// where it can.
void open_streams(run_streams &io, int input_fd, int output_fd);

/// Writes what is buffered, stops the threads and closes both files, input
/// first.
stream_errors close_streams(run_streams &io);
