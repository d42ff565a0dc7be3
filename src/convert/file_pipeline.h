#pragma once
// The samples of a text file converted into an image file with neither a
// reading nor a writing thread. Each worker takes the next chunk number,
// reads that chunk's stretch of the text at its offset, a little more
// after it, and converts the numbers that begin in it; then, in chunk
// order, its totals are added to how many samples and line feeds came
// before it, and its pixels written where they belong, at the header's
// end + the samples before x the bytes of a sample there (3 for the
// records as they are, 2 for their words, made over the records by the
// worker before it writes). The image's room is reserved on the disk
// first, so that these writes, out of order and at once, only fill
// blocks, and the totals are passed on by whichever worker finds the next
// chunk converted; where the reservation is refused, each chunk writes
// while it holds the turn, in order. A writer of another format, which
// makes its image of the pixels in order, takes each chunk's pixels in the
// chunk's turn instead.
//
// Exactness comes by hand-over, as after the read-ahead ring: the first
// chunk that cannot be taken whole (a fault the exact reader must follow,
// 0x1A, the text's end before the grid's, a number longer than the
// overlap, a read error) stops the run, no later chunk writes, and the
// exact one-thread conversion takes over at that chunk's first byte with
// the samples, the last sample and the line feeds before it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "convert/conversion.h"
#include "platform/file_ranges.h"
#include "common/io_buffer.h"
#include "common/pixel_record.h"

/// The calls made on the two files, at offsets: the run's are those of
/// file_ranges.h; tests put in their own to make them fail.
struct ranged_files {
    int input_fd = -1, output_fd = -1;
    int (*read)(int fd, unsigned char *dst, std::size_t length, std::uint64_t offset, std::size_t &got) = read_range;
    int (*write)(int fd, const unsigned char *src, std::size_t length, std::uint64_t offset,
                 std::size_t &written) = write_range;
    int (*reserve)(int fd, std::uint64_t size) = reserve_file_space;
    int (*write_pieces)(int fd, const byte_piece *pieces, std::size_t count, std::uint64_t offset,
                        std::size_t &written) = ::write_pieces;
};

/// Pixel buffers a worker has where a thread of its own writes the image:
/// one converted into while the other waits to be written.
constexpr unsigned most_pixel_buffers = 2;

/// One worker's memory: its chunk's text and the chunk's pixels, in one
/// buffer or, in turn, in two.
struct pipeline_buffers {
    io_buffer text;
    io_buffer pixels[most_pixel_buffers];
};

struct file_pipeline {
    std::unique_ptr<pipeline_buffers[]> buffers;
    unsigned workers = 0;        // threads that convert, the calling one among them
    unsigned pixel_buffers = 1;  // each worker's
    std::size_t chunk = 0;    // text bytes each chunk owns
    std::size_t overlap = 0;  // bytes read after them, where the last number may end
    unsigned char cut_after = ' ';  // besides whitespace, a byte a chunk may begin after (a matrix's separator)
};

/// A number that runs on further than this past its chunk's end is handed
/// to the exact reader, as a longer one is by the read-ahead ring.
constexpr std::size_t pipeline_overlap = page_size;

/// The chunk size for `workers` with `pixel_buffers` each: the more
/// workers, the smaller their chunks, so that all of them together hold a
/// few MiB whatever the count.
std::size_t pipeline_chunk_for(unsigned workers, unsigned pixel_buffers = 1);

/// Allocates every worker's memory (`workers` at least 1, `pixel_buffers`
/// 1 or most_pixel_buffers), before any file but the input is touched.
/// False when it cannot be had.
bool reserve_pipeline(file_pipeline &p, unsigned workers, std::size_t chunk, std::size_t overlap = pipeline_overlap,
                      unsigned pixel_buffers = 1);

/// What the workers make of the chunks' records.
struct pipeline_output {
    // Each chunk's records handed to `out` in its turn, as one thread would
    // hand them on, for a writer that makes its image of them in order (a
    // PNG); files.output_fd is not used.
    bool hand_on = false;
    // Else each sample's bytes at its offset: the records as they are
    // (pixel_size), or their words (sample_bytes); 0 for no image at all,
    // where the workers only read and pass the totals on, and
    // files.output_fd is not used either.
    unsigned placed_bytes = pixel_size;
    // The output that writes files.output_fd where a writer stands between
    // the records and the file (`out` drains into it, as for words); null
    // where `out` writes the file itself.
    byte_output *file = nullptr;
    // Handing on: where the writer takes the samples as words, high byte
    // first (common/pixel_record.h), its output for them; each worker
    // turns its chunk's records into them before the chunk's turn, and
    // they are handed here instead of the records to `out`.
    byte_output *words = nullptr;
    // The chunk that holds the grid's last sample is the exact driver's,
    // so that the input is left right after that sample.
    bool exact_end = false;
    // Placing into reserved room, a thread of its own writes the chunks as
    // they are placed, each run of them in a row in one gathered write,
    // where the pipeline has two pixel buffers a worker; else each worker
    // writes its own.
    bool writer = false;
};

/// As convert_cells, for `in` reading files.input_fd, a regular file, from
/// its position, and `out` taking the records, which reach files.output_fd,
/// a regular file this run opened, from its start: the dimensions (or the
/// grid header) are read, and the image header is in the file's output.
/// `cells`' tally ends holding every cell's, in text order. Both files'
/// positions are left where one thread would leave them, and the file's
/// output counts every byte written.
template <class Cells>
void convert_cells_at_offsets(file_pipeline &p, const ranged_files &files, byte_input &in, byte_output &out,
                              std::uint16_t rows, std::uint16_t columns, Cells &cells, input_fault &fault,
                              const progress_hook *progress, const pipeline_output &how = {});
