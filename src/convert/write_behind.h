#pragma once
// Writing behind, on a thread of its own, so that the kernel's copying of
// the image out overlaps the conversion instead of adding to it. The thread
// holds one block besides the program's own buffer, and the two trade
// places rather than being copied; order, bytes and errors are exactly
// those of plain writes, only one block late.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "common/byte_output.h"
#include "common/io_buffer.h"

struct write_behind {
    int fd = -1;
    // Where the bytes go: the file, or a sink of another kind over it.
    drain_function drain = nullptr;
    void *sink = nullptr;
    io_buffer block;
    std::size_t length = 0;  // bytes in block
    bool full = false;       // block holds bytes for the writer
    bool quit = false;       // no more blocks will come
    int error = 0;           // error number of the first failed write
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
};

/// Allocates the block, `capacity` bytes for a byte_output of that
/// capacity, so that a run can have all its memory before it touches the
/// output. False when the memory cannot be had.
bool reserve_write_behind(write_behind &w, std::size_t capacity);

/// Starts writing behind to fd. False when no thread (or no block) could be
/// had.
bool start_write_behind(write_behind &w, int fd, std::size_t capacity);

/// The same, the bytes written through `drain` to `sink` in the order they
/// come.
bool start_write_behind_to(write_behind &w, drain_function drain, void *sink, std::size_t capacity);

/// drain_function and exchange_out_function over a started write_behind:
/// the drain writes at once, after any block still being written, and the
/// exchange trades buffers with the writer. A write that failed is reported
/// by the next call, or by finish_write_behind.
int drain_write_behind(void *sink, const unsigned char *src, std::size_t len);
int exchange_write_behind(void *sink, io_buffer &storage, std::size_t len);

/// Waits for the last block to be written and stops the thread. Returns the
/// error number of the first failed write, or 0.
int finish_write_behind(write_behind &w);
