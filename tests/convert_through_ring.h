#pragma once
// Runs the real multi-threaded conversion on text in memory: the text goes
// through a file descriptor (a memory file, or a pipe fed in pieces) into
// the chunk ring, with chunks as small and worker counts as many as a test
// wants, and the image bytes are collected.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>

#include "convert/chunk_ring.h"
#include "convert/gzip_input.h"
#include "convert/input_source.h"
#include "convert_in_memory.h"
#include "convert/parallel_conversion.h"
#include "text/plain_cells.h"
#include "text/value_samples.h"

struct ring_setup {
    std::size_t chunk_capacity;
    unsigned workers;
    bool through_pipe = false;
    std::size_t piece = 4096;  // for a pipe: bytes per write
    // The bytes the ring reads are these, gzip-compressed, which it
    // inflates on its reading thread as a run does; the text is what they
    // hold.
    const std::string *compressed = nullptr;
    unsigned char cut_after = ' ';  // besides whitespace, the byte a chunk may end with
};

inline int text_in_memory_file(const std::string &text)
{
    int fd = memfd_create("quarnel-test", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::size_t at = 0;
    while (at < text.size()) {
        ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0)
            break;
        at += std::size_t(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

/// With value_cells, the dimensions are read as plain numbers first, then
/// the cells; their report is left in cells.counted.
template <class Cells>
conversion_result convert_cells_through_ring(const std::string &plain_text, ring_setup setup, Cells &cells,
                                             const given_grid &grid = {})
{
    const std::string &text = setup.compressed != nullptr ? *setup.compressed : plain_text;
    conversion_result result;
    int fd = -1;
    int pipe_ends[2] = {-1, -1};
    std::thread feeder;
    // The run may close its end before the feeder is done, as a real run
    // does with text it does not need; the feeder then just stops.
    std::signal(SIGPIPE, SIG_IGN);
    if (setup.through_pipe && pipe(pipe_ends) == 0) {
        fd = pipe_ends[0];
        feeder = std::thread([&] {
            for (std::size_t at = 0; at < text.size(); at += setup.piece) {
                std::size_t n = std::min(setup.piece, text.size() - at);
                if (write(pipe_ends[1], text.data() + at, n) != ssize_t(n))
                    break;
            }
            close(pipe_ends[1]);
        });
    } else {
        fd = text_in_memory_file(text);
    }
    chunk_ring ring;
    reserve_ring(ring, setup.workers + 3, setup.chunk_capacity);
    ring.cut_after = setup.cut_after;
    chunk_results results;
    if (setup.workers > 0)
        reserve_results(results, ring.slot_count, setup.chunk_capacity);
    input_source source;
    gzip_input gzip;
    if (setup.compressed != nullptr && reserve_gzip_input(gzip)) {
        start_input_source(source, read_input_start(fd), fill_when_ready, &ring, &gzip);
        start_ring(ring, fd, fill_from_input, &source);
    } else {
        start_ring(ring, fd);
    }
    ring_cursor cursor;
    cursor.ring = &ring;
    byte_input in;
    init_input_exchanging(in, exchange_from_ring, &cursor, 64);
    byte_output out;
    init_output(out, append_to_string, &result.image, 64);
    take_dimensions(in, grid, result);
    write_header(out, result.rows, result.columns);
    convert_cells_in_chunks(ring, cursor, results, setup.workers, in, out, result.rows, result.columns, cells,
                            result.fault, nullptr);
    flush_output(out);
    if (setup.compressed != nullptr)
        result.read_error = read_to_end(in);
    stop_ring(ring);
    // A pipe's writer may still wait to hand over text the run did not need.
    close(fd);
    if (feeder.joinable())
        feeder.join();
    return result;
}

inline conversion_result convert_through_ring(const std::string &text, ring_setup setup,
                                              cpu_features cpu = built_in_features())
{
    plain_cells cells;
    cells.cpu = cpu;
    return convert_cells_through_ring(text, setup, cells);
}
