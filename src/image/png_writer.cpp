#include "image/png_writer.h"


#include <zlib.h>

#include "image/image_format.h"
#include "common/pixel_record.h"

namespace {

const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t bit_depth = 16;
constexpr std::uint8_t colour_type_grayscale = 0;

// zlib's header: deflate with a 32 KiB window; the level hint as zlib
// gives it; the check bits that make the pair a multiple of 31.
constexpr unsigned char zlib_method = 0x78;
unsigned char zlib_flags(int level)
{
    const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned flags = hint << 6;
    return static_cast<unsigned char>(flags + 31 - (zlib_method * 256 + flags) % 31);
}

// The deflate stream's end: an empty last block of fixed codes, which
// follows the last group's flush.
const unsigned char final_block[2] = {0x03, 0x00};

void put_u32(byte_output &out, std::uint32_t v)
{
    const unsigned char b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    write_bytes(out, b, 4);
}

// One chunk whose data is `first` then `second`, either of them empty;
// `second_crc` is the CRC-32 of `second`, worked out where it was made.
void put_chunk(byte_output &out, const char *type, const unsigned char *first, std::size_t first_length,
               const unsigned char *second, std::size_t second_length, std::uint32_t second_crc)
{
    put_u32(out, std::uint32_t(first_length + second_length));
    const unsigned char *type_bytes = reinterpret_cast<const unsigned char *>(type);
    write_bytes(out, type_bytes, 4);
    write_bytes(out, first, first_length);
    // Through the buffer, not straight to the sink: that would write on
    // this thread, once a group, where the buffer goes to the writing
    // thread in large blocks.
    write_bytes(out, second, second_length);
    // zlib's crc32 of a null pointer starts a new sum, so an empty part is
    // left out rather than passed.
    uLong crc = crc32(0, type_bytes, 4);
    if (first_length > 0)
        crc = crc32(crc, first, uInt(first_length));
    if (second_length > 0)
        crc = crc32_combine(crc, second_crc, z_off_t(second_length));
    put_u32(out, std::uint32_t(crc));
}

void put_chunk(byte_output &out, const char *type, const unsigned char *data, std::size_t length)
{
    put_chunk(out, type, data, length, nullptr, 0, 0);
}

void put_group(void *context, const compressed_group &group)
{
    png_writer &png = *static_cast<png_writer *>(context);
    unsigned char header[2] = {zlib_method, zlib_flags(png.level)};
    put_chunk(*png.file, "IDAT", header, png.started_stream ? 0 : 2, group.bytes, group.length, group.crc);
    png.started_stream = true;
    png.adler = std::uint32_t(adler32_combine(png.adler, group.adler, z_off_t(group.filtered)));
}

void start_row(png_writer &png)
{
    png.place = row_to_fill(png.groups, png.row);
    png.row_end = png.place + png.row_bytes;
}

}  // namespace

bool png_built_in() { return true; }

bool reserve_png(png_writer &png, int level, unsigned threads, cpu_features cpu)
{
    png.level = level;
    return reserve_compressors(png.groups, level, threads, cpu);
}

// Offset  Size  IHDR field
//      0     4  width               columns
//      4     4  height              rows
//      8     1  bit depth           16
//      9     1  colour type         0, grayscale
//     10     1  compression method  0, deflate
//     11     1  filter method       0, the five row filters
//     12     1  interlace method    0, none
bool begin_png(png_writer &png, byte_output &file, std::uint16_t rows, std::uint16_t columns)
{
    png.file = &file;
    png.row_bytes = std::size_t(columns) * sample_bytes;
    if (!start_groups(png.groups, png.row_bytes, put_group, &png))
        return false;
    png.row = 0;
    png.adler = 1;
    png.started_stream = false;
    start_row(png);
    const unsigned char header[13] = {
        0, 0, std::uint8_t(columns >> 8), std::uint8_t(columns & 0xFF),
        0, 0, std::uint8_t(rows >> 8), std::uint8_t(rows & 0xFF),
        bit_depth, colour_type_grayscale, 0, 0, 0,
    };
    write_bytes(file, signature, sizeof signature);
    put_chunk(file, "IHDR", header, sizeof header);
    return true;
}

namespace {

// Puts `count` samples into the rows, as whole rows fill handing them on;
// `put` stores n samples from `from` at a place in a row and returns where
// the next ones are read.
template <class Put>
void add_samples(png_writer &png, const unsigned char *from, std::size_t count, Put put)
{
    while (count > 0 && png.file->error == 0) {
        const std::size_t room = std::size_t(png.row_end - png.place) / sample_bytes;
        const std::size_t n = count < room ? count : room;
        from = put(from, n, png.place);
        png.place += n * sample_bytes;
        count -= n;
        if (png.place == png.row_end) {
            const std::uint64_t handed = png.groups.handed;
            row_filled(png.groups);
            png.row = png.groups.handed != handed ? 0 : png.row + 1;
            start_row(png);
        }
    }
}

}  // namespace

void add_png_pixels(png_writer &png, const unsigned char *pixels, std::size_t count)
{
    add_samples(png, pixels, count, [](const unsigned char *p, std::size_t n, unsigned char *o) {
        for (std::size_t k = 0; k < n; ++k) {
            o[0] = p[2];
            o[1] = p[1];
            p += pixel_size;
            o += sample_bytes;
        }
        return p;
    });
}

void add_png_words(png_writer &png, const unsigned char *words, std::size_t count)
{
    add_samples(png, words, count, [](const unsigned char *w, std::size_t n, unsigned char *o) {
        std::memcpy(o, w, n * sample_bytes);
        return w + n * sample_bytes;
    });
}

void hand_on_png_rest(png_writer &png) { hand_on_rest(png.groups); }

bool finish_png(png_writer &png, bool abandon)
{
    const bool compressed = finish_groups(png.groups, abandon || png.file->error != 0);
    if (!compressed)
        return false;
    const std::uint32_t a = png.adler;
    const unsigned char end[6] = {final_block[0], final_block[1], std::uint8_t(a >> 24), std::uint8_t(a >> 16),
                                  std::uint8_t(a >> 8), std::uint8_t(a)};
    put_chunk(*png.file, "IDAT", end, sizeof end);
    put_chunk(*png.file, "IEND", nullptr, 0);
    return true;
}

void release_png(png_writer &png) { release_compressors(png.groups); }
