#pragma once
// Buffered output to any byte sink. A failed drain is remembered, not
// retried: the caller checks `error` and stops.
#include <cstddef>
#include <cstdint>

#include "common/io_buffer.h"

/// Writes all len bytes of src; returns 0, or the error number of the write
/// that failed.
using drain_function = int (*)(void *sink, const unsigned char *src, std::size_t len);

/// Used by flush_output when set: hands on the first len bytes of `storage`
/// and swaps it for an empty one of the same size. Returns 0, or the error
/// number of a failed write.
using exchange_out_function = int (*)(void *sink, io_buffer &storage, std::size_t len);

struct byte_output {
    io_buffer storage;
    unsigned char *pos = nullptr;    // next free byte
    unsigned char *limit = nullptr;  // end of storage
    drain_function drain = nullptr;
    exchange_out_function exchange = nullptr;  // for flush_output, when set
    void *sink = nullptr;
    std::uint64_t written = 0;  // bytes the sink has accepted
    int error = 0;              // error number of the first failed drain, or 0
};

constexpr std::size_t default_output_capacity = std::size_t(1) << 19;

/// Sets up `out` to write to `sink` through a buffer of `capacity` bytes
/// (at least 3, so that a pixel always fits). False when the buffer cannot
/// be allocated.
bool init_output(byte_output &out, drain_function drain, void *sink,
                 std::size_t capacity = default_output_capacity);

/// Hands the buffered bytes to the sink. After an error, bytes are dropped.
void flush_output(byte_output &out);

/// Copies `len` bytes into the buffer, flushing it as it fills. After an
/// error, bytes are dropped.
void write_bytes(byte_output &out, const unsigned char *src, std::size_t len);

/// Hands `len` bytes straight to the sink, bypassing the buffer (which must
/// be empty).
void drain_direct(byte_output &out, const unsigned char *src, std::size_t len);
