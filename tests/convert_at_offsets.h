#pragma once
// Runs the real conversion at offsets on text in memory: the text in a
// memory file, the image into another, with chunks, overlaps and worker
// counts as small or as many as a test wants, and faults put into the
// files' calls: reads that fail from one offset on, writes that fail from
// one offset on, and a disk that refuses to reserve room.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "convert_through_ring.h"
#include "convert/file_pipeline.h"
#include "text/plain_cells.h"
#include "platform/platform.h"

struct offsets_setup {
    std::size_t chunk;
    std::size_t overlap;
    unsigned workers;  // 0: the one-thread run, through the same files and faults
    bool refuse_reserve = false;
    std::uint64_t read_fails_at = ~std::uint64_t(0);   // no byte at or after it can be read
    std::uint64_t write_fails_at = ~std::uint64_t(0);  // the write of this byte fails, once
    bool slow_even_writes = false;                     // writes to every other page wait a little first
    // The samples as words, 2 bytes each and no header, as a raw image:
    // the one-thread run's records reach the file through a sink that
    // turns them into words, and the workers place words.
    bool words = false;
    // No image at all, as --fit's first pass: the workers only read.
    bool no_image = false;
    // Into reserved room, a writer thread writes the chunks as they are
    // placed, from two pixel buffers a worker.
    bool writer = false;
    // The samples handed on in order as words, high byte first, and no
    // header, as a PNG's rows take them: the workers turn their records
    // into them and hand them to an output of their own; the one-thread
    // run's records are turned into them on the way.
    bool handed_words = false;
    unsigned char cut_after = ' ';                     // besides whitespace, the byte a chunk may begin after
};

/// What a run did besides its image and its fault.
struct offsets_outcome {
    int read_error = 0;
    int write_error = 0;
    std::uint64_t written = 0;                  // as the run counts it
    std::vector<std::uint64_t> write_offsets;   // of every write at an offset, as they came
    std::vector<std::uint64_t> write_ends;      // and the end of each
};

namespace offsets_faults {

// The calls at offsets are plain functions, as the run's are; the faults
// they put in are set before a run starts its threads and only read during it.
inline offsets_setup current{0, 0, 0};
inline std::mutex lock;
inline std::vector<std::uint64_t> offsets;
inline std::vector<std::uint64_t> ends;

inline int read(int fd, unsigned char *dst, std::size_t length, std::uint64_t offset, std::size_t &got)
{
    got = 0;
    if (offset + length > current.read_fails_at)
        return EIO;
    return read_range(fd, dst, length, offset, got);
}

inline int write(int fd, const unsigned char *src, std::size_t length, std::uint64_t offset, std::size_t &written)
{
    if (current.slow_even_writes && (offset / page_size) % 2 == 0)
        usleep(200);
    {
        std::lock_guard<std::mutex> hold(lock);
        offsets.push_back(offset);
        ends.push_back(offset + length);
    }
    // Only the write that holds the byte fails, after the bytes before it,
    // as on a disk that is full for a moment: writes after it, at higher
    // offsets, may still succeed.
    if (offset <= current.write_fails_at && current.write_fails_at < offset + length) {
        write_range(fd, src, std::size_t(current.write_fails_at - offset), offset, written);
        return ENOSPC;
    }
    return write_range(fd, src, length, offset, written);
}

// The writer's gathered writes, with the same faults, counted as one
// write each.
inline int write_pieces(int fd, const byte_piece *pieces, std::size_t count, std::uint64_t offset,
                        std::size_t &written)
{
    std::size_t length = 0;
    for (std::size_t k = 0; k < count; ++k)
        length += pieces[k].length;
    if (current.slow_even_writes && (offset / page_size) % 2 == 0)
        usleep(200);
    {
        std::lock_guard<std::mutex> hold(lock);
        offsets.push_back(offset);
        ends.push_back(offset + length);
    }
    const bool fails = offset <= current.write_fails_at && current.write_fails_at < offset + length;
    const std::uint64_t stop = fails ? current.write_fails_at : offset + length;
    written = 0;
    for (std::size_t k = 0; k < count && offset + written < stop; ++k) {
        const std::size_t take = std::size_t(std::min<std::uint64_t>(pieces[k].length, stop - offset - written));
        std::size_t done = 0;
        if (const int error = write_range(fd, pieces[k].bytes, take, offset + written, done))
            return error;
        written += done;
    }
    return fails ? ENOSPC : 0;
}

inline int reserve(int fd, std::uint64_t size) { return current.refuse_reserve ? EOPNOTSUPP : reserve_file_space(fd, size); }

// The one-thread reads and writes, through the file's position, with the
// same faults: everything before the failing offset, then the error.
inline std::ptrdiff_t fill(void *source, unsigned char *dst, std::size_t cap)
{
    const int fd = *static_cast<int *>(source);
    const std::uint64_t at = std::uint64_t(lseek(fd, 0, SEEK_CUR));
    if (at >= current.read_fails_at)
        return -EIO;
    return fill_from_fd(source, dst, std::size_t(std::min<std::uint64_t>(cap, current.read_fails_at - at)));
}

inline int drain(void *sink, const unsigned char *src, std::size_t len)
{
    const int fd = *static_cast<int *>(sink);
    const std::uint64_t at = std::uint64_t(lseek(fd, 0, SEEK_CUR));
    const std::uint64_t room = at < current.write_fails_at ? current.write_fails_at - at : 0;
    const int error = drain_to_fd(sink, src, std::size_t(std::min<std::uint64_t>(len, room)));
    return error != 0 || len <= room ? error : ENOSPC;
}

// The records of the one-thread run as words, on their way to the file's
// output; its drains hold whole records.
template <word_order order>
int drain_words(void *sink, const unsigned char *src, std::size_t len)
{
    byte_output &file = *static_cast<byte_output *>(sink);
    for (std::size_t k = 0; k + pixel_size <= len; k += pixel_size) {
        const std::uint16_t sample = sample_at(src + k, 0, pixel_size);
        const std::uint8_t low = std::uint8_t(sample & 0xFF), high = std::uint8_t(sample >> 8);
        const unsigned char word[sample_bytes] = {order == word_order::low_first ? low : high,
                                                  order == word_order::low_first ? high : low};
        for (unsigned char b : word) {
            if (file.pos == file.limit)
                flush_output(file);
            *file.pos++ = b;
        }
    }
    return len % pixel_size != 0 ? EINVAL : file.error;
}

// Words handed on, straight to the file's output.
inline int drain_to_file(void *sink, const unsigned char *src, std::size_t len)
{
    byte_output &file = *static_cast<byte_output *>(sink);
    drain_direct(file, src, len);
    return file.error;
}

}  // namespace offsets_faults

/// The reference's image as its records' words, no header.
inline conversion_result as_words(conversion_result r, word_order order = word_order::low_first)
{
    std::string words;
    for (std::size_t k = header_size; k + pixel_size <= r.image.size(); k += pixel_size)
        words += order == word_order::low_first ? std::string{r.image[k + 1], r.image[k + 2]}
                                                : std::string{r.image[k + 2], r.image[k + 1]};
    r.image = words;
    return r;
}

/// The cells read with `cells`, whose tally then holds them all.
template <class Cells>
conversion_result convert_cells_through_files(const std::string &text, const offsets_setup &setup, Cells &cells,
                                              offsets_outcome *outcome = nullptr, const given_grid &grid = {})
{
    offsets_faults::current = setup;
    offsets_faults::offsets.clear();
    offsets_faults::ends.clear();
    conversion_result result;
    int input_fd = text_in_memory_file(text);
    int output_fd = memfd_create("quarnel-image", MFD_CLOEXEC);
    byte_input in;
    init_input(in, offsets_faults::fill, &input_fd, 64);
    byte_output file, records, words;
    init_output(file, offsets_faults::drain, &output_fd, 64);
    if (setup.words)
        init_output(records, offsets_faults::drain_words<word_order::low_first>, &file, 64 / pixel_size * pixel_size);
    if (setup.handed_words) {
        init_output(records, offsets_faults::drain_words<word_order::high_first>, &file, 64 / pixel_size * pixel_size);
        init_output(words, offsets_faults::drain_to_file, &file, sample_bytes);
    }
    const bool as_records = !setup.words && !setup.handed_words;
    byte_output &out = as_records ? file : records;
    take_dimensions(in, grid, result);
    if (as_records)
        write_header(out, result.rows, result.columns);
    file_pipeline pipeline;
    if (setup.workers > 0)
        reserve_pipeline(pipeline, setup.workers, setup.chunk, setup.overlap,
                         setup.writer ? most_pixel_buffers : 1);
    pipeline.cut_after = setup.cut_after;
    // With no image the run has no output file to write at offsets.
    ranged_files files{input_fd, setup.no_image ? -1 : output_fd, offsets_faults::read, offsets_faults::write,
                       offsets_faults::reserve, offsets_faults::write_pieces};
    pipeline_output how;
    how.writer = setup.writer;
    if (setup.words) {
        how.placed_bytes = sample_bytes;
        how.file = &file;
    }
    if (setup.no_image)
        how.placed_bytes = 0;
    if (setup.handed_words) {
        how.hand_on = true;
        how.words = &words;
    }
    convert_cells_at_offsets(pipeline, files, in, out, result.rows, result.columns, cells, result.fault, nullptr, how);
    flush_output(out);
    flush_output(file);
    // The image as the file holds it, whatever the run counted.
    const off_t size = lseek(output_fd, 0, SEEK_END);
    std::vector<unsigned char> bytes(std::size_t(size > 0 ? size : 0) + 1);
    std::size_t got = 0;
    read_range(output_fd, bytes.data(), bytes.size() - 1, 0, got);
    result.image.assign(reinterpret_cast<const char *>(bytes.data()), got);
    if (outcome != nullptr) {
        outcome->read_error = in.error;
        outcome->write_error = file.error;
        outcome->written = file.written;
        outcome->write_offsets = offsets_faults::offsets;
        outcome->write_ends = offsets_faults::ends;
    }
    close(input_fd);
    close(output_fd);
    return result;
}

inline conversion_result convert_at_offsets(const std::string &text, const offsets_setup &setup,
                                            offsets_outcome *outcome = nullptr,
                                            cpu_features cpu = built_in_features())
{
    plain_cells cells;
    cells.cpu = cpu;
    return convert_cells_through_files(text, setup, cells, outcome);
}
