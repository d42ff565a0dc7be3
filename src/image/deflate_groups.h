#pragma once
// A PNG's rows filtered and compressed in groups, on threads of their own,
// so that a PNG is not held to the speed of one core. Each group is a run
// of whole rows, compressed into a deflate stream of its own that is
// flushed to a byte boundary, so that the streams joined in order are one
// deflate stream; the group holds a copy of the row before its first, so
// that every row can be filtered against the row above it. The groups'
// compressed bytes, with their checksum and that of their filtered bytes,
// are handed on in order, on the thread that fills them.
//
// Memory: a few groups of about group_bytes each, and per thread one
// group's filtered rows and, at the levels zlib compresses, its deflate
// state, whatever the size of the image.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/cpu_features.h"
#include "common/io_buffer.h"

struct z_stream_s;  // zlib's, which only the compressing code sees

/// Filtered bytes a group holds at most, unless one row is more.
constexpr std::size_t group_bytes = std::size_t(128) << 10;

struct row_group {
    // The row before the first (zeros for the image's first row), then
    // the rows; once they are filtered, the compressed bytes in their
    // place.
    io_buffer data;
    std::size_t rows = 0;
    std::size_t output_length = 0;
    std::uint32_t crc = 0;    // CRC-32 of the output
    std::uint32_t adler = 1;  // Adler-32 of the filtered rows
    bool failed = false;      // the compressor refused it
    bool compressed = false;
};

struct group_compressor {
    z_stream_s *stream = nullptr;  // zlib's state, owned, where zlib compresses
    bool ready = false;            // stream is set up
    io_buffer filtered;            // the group's rows, each its filter byte and filtered bytes
};

/// A group as the sink is told it, in order: `length` bytes of deflate
/// data and their CRC-32, and the Adler-32 of the `filtered` bytes they
/// hold (both sums worked out on the compressing thread).
struct compressed_group {
    const unsigned char *bytes;
    std::size_t length;
    std::uint32_t crc, adler;
    std::size_t filtered;
};

using group_sink = void (*)(void *context, const compressed_group &group);

struct deflate_groups {
    std::unique_ptr<group_compressor[]> compressors;
    unsigned compressor_count = 0;  // deflate states
    unsigned threads_wanted = 0;
    cpu_features cpu;  // the row filter's kernels
    std::unique_ptr<row_group[]> groups;
    std::size_t group_count = 0;
    std::size_t row_bytes = 0, rows_per_group = 0;
    group_sink sink = nullptr;
    void *sink_context = nullptr;
    std::size_t filling = 0;       // the group being filled
    std::uint64_t handed = 0;      // groups handed to the compressors
    std::uint64_t emitted = 0;     // groups handed to the sink
    std::uint64_t next_job = 0;    // the group the next free thread takes
    bool quit = false;
    bool failed = false;  // a group could not be compressed
    bool rest_handed = false;  // the last group is with the compressors, no row more to come
    std::mutex lock;
    std::condition_variable queued, done;
    std::vector<std::thread> threads;
};

/// Sets up one compressor per thread (one for no threads) at `level`, 0 to
/// 9, filtering the rows with the kernels of `cpu`, before any file but the
/// input is touched. False when the memory cannot be had.
bool reserve_compressors(deflate_groups &g, int level, unsigned threads, cpu_features cpu);

/// Allocates the groups for rows of `row_bytes` bytes and starts the
/// threads (compressing on the calling thread when there are none). False
/// when the memory cannot be had.
bool start_groups(deflate_groups &g, std::size_t row_bytes, group_sink sink, void *context);

/// Where row `r` of the group being filled goes.
inline unsigned char *row_to_fill(deflate_groups &g, std::size_t r)
{
    return g.groups[g.filling].data.data + (r + 1) * g.row_bytes;
}

/// Counts one more row of the group being filled as complete, and hands
/// the group on when it is full.
void row_filled(deflate_groups &g);

/// Hands on the group being filled, the image's last, without waiting for
/// it, so that several images can compress their last rows at once; no
/// row may follow.
void hand_on_rest(deflate_groups &g);

/// Hands on what is left, waits for every group and stops the threads;
/// with `abandon`, drops the groups not yet compressed instead. True when
/// every group was compressed.
bool finish_groups(deflate_groups &g, bool abandon);

/// Frees the deflate states. The threads must be stopped.
void release_compressors(deflate_groups &g);
