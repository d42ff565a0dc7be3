#pragma once
// Reading ahead and writing behind, each on a thread of its own, so that the
// kernel's copying of the text in and the image out overlaps the conversion
// instead of adding to it. Each side holds one block besides the program's
// own buffer, and the two trade places rather than being copied; order,
// bytes and errors are exactly those of plain reads and writes, only one
// block early or late.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "io_buffer.h"

struct background_io {
    int fd = -1;
    io_buffer block;         // reading: input_lookbehind bytes first
    std::size_t length = 0;            // bytes in block
    bool full = false;       // block holds bytes for the other thread
    bool ended = false;      // reading: nothing more will come
    bool quit = false;       // writing: no more blocks will come
    int error = 0;           // errno of the first failed read or write
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
    int wake[2] = {-1, -1};  // reading: a pipe that ends a wait for input
};

/// Allocates the block that start_read_ahead (with input_lookbehind +
/// capacity) or start_write_behind (with capacity) will use, so that a run
/// can have all its memory before it touches the output. False when the
/// memory cannot be had.
bool reserve_block(background_io &io, std::size_t size);

/// Starts reading fd ahead in blocks of `capacity` bytes, for a byte_input
/// of that capacity. A pipe or a
/// terminal may hold back input that the run turns out not to need, so the
/// thread waits for input in a way that stopping can end. False when no
/// thread (or no block) could be had, or (on Windows) the input is not a disk file;
/// reads are then made directly.
bool start_read_ahead(background_io &io, int fd, std::size_t capacity);

/// exchange_function over a background_io started by start_read_ahead.
std::ptrdiff_t exchange_read_ahead(void *source, io_buffer &storage);

/// Stops the reading thread, which has at most one block left to read.
void stop_read_ahead(background_io &io);

/// Starts writing behind to fd, for a byte_output of `capacity` bytes. False
/// when no thread (or no block) could be had.
bool start_write_behind(background_io &io, int fd, std::size_t capacity);

/// drain_function and exchange_out_function over a background_io started by
/// start_write_behind: the drain writes at once, after any block still being
/// written, and the exchange trades buffers with the writer. A write that
/// failed is reported by the next call, or by finish_write_behind.
bool drain_write_behind(void *sink, const unsigned char *src, std::size_t len);
bool exchange_write_behind(void *sink, io_buffer &storage, std::size_t len);

/// Waits for the last block to be written and stops the thread. Returns the
/// errno of the first failed write, or 0.
int finish_write_behind(background_io &io);
